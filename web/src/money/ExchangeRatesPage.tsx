// The market's exchange rates for Syria: one card per currency for the
// chosen city, a gold and currency converter, and the official energy
// prices. The figures are read from the platform's market table through the
// core; nothing here changes the shop's own rate table.

import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../access/text';
import { invoke } from '../host/bridge';
import { LoadingPlaceholder } from '../host/lazy_page';
import type { ModulePageProps } from '../host/module_page_props';
import { useLanguage } from '../i18n/language';
import { fill, t } from '../i18n/translate';
import { Button } from '../ui/Button';
import { EmptyState } from '../ui/EmptyState';
import { PageHeader } from '../ui/PageHeader';
import { showToast } from '../ui/toast';
import { formatAmount } from './currency_state';
import {
  cardFigures,
  CITIES,
  currencyInPounds,
  DEFAULT_CITY,
  DEFAULT_KARAT,
  goldInDollars,
  goldInPounds,
  isolate,
  karatChoices,
  marketNumber,
  marketTime,
  quoteFor,
  screenCurrencies,
  signedChange,
  twoDecimals,
  typedNumber,
  type GoldData,
  type MarketCurrency,
} from './exchange_rates_math';
import './exchange_rates.css';

export const MARKET_COMMAND = 'currency.market';

type MarketPart<D> = { data: D | null; fetchedAt: string | null; stale: boolean };
type Fuel = { slug?: string; name?: string; unit?: string; price_usd?: unknown; price_syp?: unknown };
type ElectricityTier = { slug?: string; name?: string; unit?: string; price_syp?: unknown };
type EnergyData = { updated_at?: string; fuel_types?: Fuel[]; electricity_tiers?: ElectricityTier[] };
type Market = { currencies: MarketPart<unknown>; gold: MarketPart<GoldData>; energy: MarketPart<EnergyData> };

const POUNDS = 'ل.س';

export default function ExchangeRatesPage(_: ModulePageProps) {
  const { language } = useLanguage();
  const [market, setMarket] = useState<Market | null>(null);
  const [loading, setLoading] = useState(true);
  const [city, setCity] = useState(DEFAULT_CITY);
  // Only the newest request may fill the screen.
  const request = useRef(0);

  const load = useCallback(async () => {
    const mine = ++request.current;
    setLoading(true);
    let answer: Market | null = null;
    try {
      answer = await invoke<Market>(MARKET_COMMAND, { language });
    } catch (error) {
      if (mine === request.current) showToast('error', errorText(error, 'البيانات غير متاحة حالياً'));
    }
    if (mine !== request.current) return;
    setMarket(answer);
    setLoading(false);
  }, [language]);

  useEffect(() => {
    void load();
  }, [load]);

  const currencies = screenCurrencies(market?.currencies?.data);
  const updated = marketTime(market?.currencies?.fetchedAt);
  const stale = market === null || market.currencies?.stale !== false;

  return (
    <div class="page exchange-rates">
      <PageHeader
        title={t('أسعار الصرف')}
        subtitle={updated ? fill('آخر تحديث: {time}', { time: isolate(updated) }) : t('تحديث يومي تلقائي')}
        icon="swap"
        actions={
          <Button variant="secondary" icon="swap" disabled={loading} onClick={() => void load()}>
            {t('تحديث')}
          </Button>
        }
      />
      <div class="fx-toolbar">
        {stale && !loading && (
          <span class="fx-badge fx-badge-stale" data-testid="fx-stale">
            {t('⚠ البيانات قديمة')}
          </span>
        )}
        <span class="fx-badge">{t('سوريا')}</span>
        <span class="fx-badge">{t('الليرة الجديدة')}</span>
        <select
          class="fx-input fx-city"
          aria-label={t('المدينة')}
          data-testid="fx-city"
          value={city}
          onChange={(event) => setCity(event.currentTarget.value)}
        >
          {CITIES.map(({ slug, name }) => (
            <option key={slug} value={slug}>
              {t(name)}
            </option>
          ))}
        </select>
      </div>

      {loading && market === null ? (
        <LoadingPlaceholder />
      ) : currencies.length === 0 ? (
        <EmptyState icon="swap" title={t('البيانات غير متاحة حالياً')}>
          <p>{t('يتم تحديث أسعار الصرف من لوحة التحكم. حاول مجدداً بعد قليل.')}</p>
          <Button variant="primary" disabled={loading} onClick={() => void load()}>
            {t('إعادة المحاولة')}
          </Button>
        </EmptyState>
      ) : (
        <>
          <div class="fx-cards">
            {currencies.map((currency) => (
              <CurrencyCard key={currency.code} currency={currency} city={city} arabic={language === 'ar'} />
            ))}
          </div>
          <Converter currencies={currencies} gold={market?.gold?.data ?? null} city={city} />
        </>
      )}
      {market?.energy?.data && <EnergySection energy={market.energy.data} fetchedAt={market.energy.fetchedAt} />}
    </div>
  );
}

function CurrencyCard({ currency, city, arabic }: { currency: MarketCurrency; city: string; arabic: boolean }) {
  const quote = quoteFor(currency.cities, city);
  if (!quote) return null;
  const figures = cardFigures(quote);
  const name = (arabic ? currency.name_ar : currency.name) || currency.name || currency.code;
  return (
    <article class="card fx-card" data-currency={currency.code}>
      <header class="fx-card-header">
        {currency.flag && (
          <span class="fx-flag" aria-hidden="true">
            {currency.flag}
          </span>
        )}
        <div class="fx-card-title">
          <h2>{name}</h2>
          <span class="muted small" dir="ltr">{`${currency.code} / SYP`}</span>
        </div>
        <span
          class={`fx-change ${figures.change > 0 ? 'fx-up' : figures.change < 0 ? 'fx-down' : ''}`}
          dir="ltr"
          data-testid="fx-change"
        >
          {signedChange(figures.change)}
        </span>
      </header>
      <dl class="fx-prices">
        <div>
          <dt>{t('مبيع (Sell)')}</dt>
          <dd data-testid="fx-sell">{twoDecimals(figures.sell)}</dd>
        </div>
        <div>
          <dt>{t('شراء (Buy)')}</dt>
          <dd data-testid="fx-buy">{twoDecimals(figures.buy)}</dd>
        </div>
      </dl>
      <div class="fx-range">
        <span class="small">
          {t('أدنى')} <bdi>{twoDecimals(figures.low)}</bdi>
        </span>
        <span class="fx-bar" aria-hidden="true">
          <span class="fx-bar-mark" style={{ insetInlineStart: `${figures.position}%` }} data-position={figures.position} />
        </span>
        <span class="small">
          {t('أعلى')} <bdi>{twoDecimals(figures.high)}</bdi>
        </span>
      </div>
    </article>
  );
}

type ConverterProps = { currencies: MarketCurrency[]; gold: GoldData | null; city: string };

function Converter({ currencies, gold, city }: ConverterProps) {
  const [tab, setTab] = useState<'gold' | 'currencies'>('gold');
  return (
    <section class="card fx-converter" aria-labelledby="fx-converter-tabs">
      <div class="fx-tabs" role="tablist" id="fx-converter-tabs">
        {(
          [
            ['gold', 'الذهب'],
            ['currencies', 'العملات'],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      {tab === 'gold' ? <GoldConverter gold={gold} city={city} /> : <CurrencyConverter currencies={currencies} city={city} />}
    </section>
  );
}

function GoldConverter({ gold, city }: { gold: GoldData | null; city: string }) {
  const karats = karatChoices(gold);
  const [chosen, setChosen] = useState(DEFAULT_KARAT);
  const [grams, setGrams] = useState('1');
  if (karats.length === 0) return <p class="muted">{t('البيانات غير متاحة حالياً')}</p>;
  const karat = karats.find((k) => k.karat === chosen) ?? karats[0];
  const weight = typedNumber(grams);
  return (
    <div class="fx-convert" role="tabpanel">
      <div class="fx-karats" role="group">
        {karats.map((k) => (
          <button key={k.karat} type="button" aria-pressed={k === karat} onClick={() => setChosen(k.karat)}>
            {k.karat}
          </button>
        ))}
      </div>
      <label class="fx-field">
        <span>{t('غرام ذهب')}</span>
        <input
          class="fx-input"
          dir="ltr"
          inputMode="decimal"
          data-testid="fx-grams"
          value={grams}
          onInput={(event) => setGrams(event.currentTarget.value)}
        />
      </label>
      <div class="fx-results">
        <strong data-testid="fx-gold-syp">{`${twoDecimals(goldInPounds(weight, karat, city))} ${t(POUNDS)}`}</strong>
        <strong data-testid="fx-gold-usd" dir="ltr">{`$ ${twoDecimals(goldInDollars(weight, gold?.ounce?.price_usd, karat.karat))}`}</strong>
      </div>
    </div>
  );
}

function CurrencyConverter({ currencies, city }: { currencies: MarketCurrency[]; city: string }) {
  const [side, setSide] = useState<'buy' | 'sell'>('buy');
  const [code, setCode] = useState('USD');
  const [amount, setAmount] = useState('100');
  const currency = currencies.find((c) => c.code === code) ?? currencies[0];
  const price = quoteFor(currency.cities, city)?.[side];
  return (
    <div class="fx-convert" role="tabpanel">
      <div class="fx-karats" role="group">
        {(
          [
            ['buy', 'شراء مني (Buy)'],
            ['sell', 'بيع لي (Sell)'],
          ] as const
        ).map(([key, label]) => (
          <button key={key} type="button" aria-pressed={side === key} onClick={() => setSide(key)}>
            {t(label)}
          </button>
        ))}
      </div>
      <div class="fx-row">
        <select
          class="fx-input"
          aria-label={t('العملة')}
          data-testid="fx-currency"
          value={currency.code}
          onChange={(event) => setCode(event.currentTarget.value)}
        >
          {currencies.map((c) => (
            <option key={c.code} value={c.code}>
              {c.code}
            </option>
          ))}
        </select>
        <input
          class="fx-input"
          dir="ltr"
          inputMode="decimal"
          aria-label={t('المبلغ')}
          data-testid="fx-amount"
          value={amount}
          onInput={(event) => setAmount(event.currentTarget.value)}
        />
      </div>
      <div class="fx-results">
        <strong data-testid="fx-currency-syp">{`${twoDecimals(currencyInPounds(typedNumber(amount), price))} ${t(POUNDS)}`}</strong>
      </div>
    </div>
  );
}

function EnergySection({ energy, fetchedAt }: { energy: EnergyData; fetchedAt: string | null }) {
  const fuels = Array.isArray(energy.fuel_types) ? energy.fuel_types.filter(Boolean) : [];
  const tiers = Array.isArray(energy.electricity_tiers) ? energy.electricity_tiers.filter(Boolean) : [];
  if (fuels.length === 0 && tiers.length === 0) return null;
  const updated = marketTime(energy.updated_at) ?? marketTime(fetchedAt);
  const pounds = (value: unknown) => formatAmount(marketNumber(value), t(POUNDS));
  return (
    <section class="card fx-energy" aria-labelledby="fx-energy-title" data-testid="fx-energy">
      <header>
        <h2 id="fx-energy-title">{t('أسعار الطاقة')}</h2>
        <p class="muted small">{t('الأسعار الرسمية في سوريا')}</p>
        {updated && <p class="muted small">{fill('آخر تحديث: {time}', { time: isolate(updated) })}</p>}
      </header>
      {fuels.length > 0 && (
        <div class="fx-energy-group">
          <h3>{t('أسعار الوقود ⛽')}</h3>
          <div class="fx-energy-cards">
            {fuels.map((fuel, index) => (
              <article key={fuel.slug ?? index} class="fx-energy-card">
                <strong>{fuel.name}</strong>
                {fuel.unit && <span class="muted small">{fill('لكل {unit}', { unit: fuel.unit })}</span>}
                <span class="fx-energy-price" dir="ltr">{`$ ${twoDecimals(marketNumber(fuel.price_usd))}`}</span>
                <span class="muted small">{`≈ ${pounds(fuel.price_syp)}`}</span>
              </article>
            ))}
          </div>
          <p class="muted small">{t('* أسعار الوقود المعروضة هي الأسعار الحكومية الرسمية.')}</p>
        </div>
      )}
      {tiers.length > 0 && (
        <div class="fx-energy-group">
          <h3>{t('أسعار الكهرباء ⚡')}</h3>
          <div class="fx-energy-cards">
            {tiers.map((tier, index) => (
              <article key={tier.slug ?? index} class="fx-energy-card">
                <strong>{tier.name}</strong>
                {tier.unit && <span class="muted small">{fill('لكل {unit}', { unit: tier.unit })}</span>}
                <span class="fx-energy-price">{pounds(tier.price_syp)}</span>
              </article>
            ))}
          </div>
          <p class="muted small">{t('* أسعار الكهرباء لكل كيلواط ساعة كما حددتها وزارة الكهرباء.')}</p>
        </div>
      )}
    </section>
  );
}
